#include "platform/ImageLists.h"

#include <QString>

namespace {

constexpr const char *TabImageResources[] = {
    ":/icons/tab_monitoring.svg", ":/icons/tab_config.svg", ":/icons/tab_adjustment.svg",
    ":/icons/warning.svg",        ":/icons/setall_low.svg", ":/icons/setall_high.svg",
    ":/icons/tab_table.svg",
};

constexpr const char *DeviceFormImageResources[] = {
    ":/icons/refresh.svg",
    ":/icons/write.svg",
};

constexpr TImageList TabImageList(TabImageResources);
constexpr TImageList DeviceFormImageList(DeviceFormImageResources);

} // namespace

// The pictures are built into the static GUI library; windows may be made before the main window,
// which would otherwise be the one to register them.
static void RegisterPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(zvicons);
        return true;
    }();
    Q_UNUSED(registered);
}

QIcon TImageList::Icon(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    RegisterPictures();
    return QIcon(QString::fromLatin1(FResources[std::size_t(index)]));
}

QPixmap TImageList::Pixmap(int index, int size) const
{
    return Icon(index).pixmap(size, size);
}

const TImageList &TabImages() { return TabImageList; }
const TImageList &DeviceFormImages() { return DeviceFormImageList; }
