#pragma once

#include <QIcon>
#include <QPixmap>

#include <span>

// A fixed list of pictures addressed by index, as the windows' tabs and buttons refer to them.
class TImageList
{
public:
    template <std::size_t N>
    constexpr explicit TImageList(const char *const (&resources)[N]) : FResources(resources)
    {
    }

    int Count() const { return int(FResources.size()); }
    // A null icon for an index outside the list.
    QIcon Icon(int index) const;
    QPixmap Pixmap(int index, int size) const;

private:
    std::span<const char *const> FResources;
};

// Indexes into the tab picture list (tabs, the input-warning balloon, the set-all buttons).
namespace TabImage {
enum : int { Monitoring = 0, Configuration = 1, Adjustment = 2, Warning = 3, SetAllLow = 4, SetAllHigh = 5, Table = 6 };
}

// Indexes into the module windows' button picture list.
namespace DeviceFormImage {
enum : int { Update = 0, Write = 1 };
}

// The two lists every window shares; the main window offers them as its own.
const TImageList &TabImages();
const TImageList &DeviceFormImages();

// Size of the tab pictures: with the caption it gives the tabs about 38 pixels of height.
constexpr int TabImageSize = 24;
