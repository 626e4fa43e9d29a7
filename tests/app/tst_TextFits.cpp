// Every window and tab that scripts/screenshots shows, walked for texts that do not fit: a label's,
// button's, header section's or cell's text wider or taller (in the font's metrics) than the room the
// control gives it, a wrapped text whose lines run past the visible part of its scroll area, and a
// container smaller than its contents need (its children cut or overlapping).
#include "tst_frmMainScreenshots.h"

#include "MainWindowFixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>
#include <optional>

namespace {

// The control's name for a report: its objectName, or its class under the nearest named ancestor.
QString ControlName(const QWidget *w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    QString name = QString::fromLatin1(w->metaObject()->className());
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty())
            return p->objectName() + u'/' + name;
    return name;
}

QString Problem(const QWidget *w, const QString &text, QSize need, QSize room)
{
    return QStringLiteral("%1 \"%2\" needs %3 x %4, has %5 x %6")
        .arg(ControlName(w), QString(text).replace(u'\n', u'|'))
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

bool Exceeds(QSize need, QSize room)
{
    return need.width() > room.width() || need.height() > room.height();
}

std::optional<QString> LabelProblem(const QLabel *label)
{
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull())
        return std::nullopt;
    const int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(u'x') / 2;
    if (indent > 0)
        room.setWidth(room.width() - indent);
    QSize need;
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label->wordWrap())
            document.setTextWidth(room.width());
        need = QSize(int(std::ceil(label->wordWrap() ? document.size().width() : document.idealWidth())),
                     int(std::ceil(document.size().height())));
    } else {
        const int flags = Qt::TextExpandTabs | (label->buddy() ? Qt::TextShowMnemonic : 0)
                          | (label->wordWrap() ? Qt::TextWordWrap : 0);
        need = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, text).size();
    }
    if (!Exceeds(need, room.size()))
        return std::nullopt;
    return Problem(label, text, need, room.size());
}

// A wrapped text is read line by line: its lines end within the visible part of the scroll area that
// shows it, scrolled to its left edge, not past that edge.
std::optional<QString> WrappedLinesProblem(const QLabel *label)
{
    if (!label->wordWrap() || label->textFormat() == Qt::RichText)
        return std::nullopt;
    for (const QWidget *content = label; content->parentWidget(); content = content->parentWidget()) {
        const QWidget *viewport = content->parentWidget();
        auto *area = qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget());
        if (!area || area->viewport() != viewport)
            continue;
        const QRect lines = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                                             Qt::TextWordWrap, label->text());
        const int left = (content == label ? 0 : label->mapTo(content, QPoint()).x()) + label->contentsRect().left();
        const QSize need(left + lines.width(), lines.height());
        const QSize room(viewport->width(), lines.height());
        if (!Exceeds(need, room))
            return std::nullopt;
        return Problem(label, label->text(), need, room) + QStringLiteral(" (lines past the visible edge)");
    }
    return std::nullopt;
}

std::optional<QString> ButtonProblem(const QAbstractButton *button)
{
    const QString text = button->text();
    if (text.isEmpty())
        return std::nullopt;
    if (auto *tool = qobject_cast<const QToolButton *>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly || !Exceeds(tool->sizeHint(), tool->size()))
            return std::nullopt;
        return Problem(button, text, tool->sizeHint(), tool->size());
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (auto *push = qobject_cast<const QPushButton *>(button); push && push->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    QSize room = button->style()->subElementRect(contents, &option, button).size();
    QSize need = button->fontMetrics().size(Qt::TextShowMnemonic, text);
    if (!option.icon.isNull())
        need.rwidth() += option.iconSize.width() + 4;
    if (contents == QStyle::SE_PushButtonContents) {
        // Across, the style's own padding around the label, as in the button's size hint (without the
        // least width the style gives a button with a text).
        QStyleOptionButton padding = option;
        padding.text.clear();
        need.setWidth(button->style()->sizeFromContents(QStyle::CT_PushButton, &padding, need, button).width());
        room.setWidth(button->width());
    }
    if (!Exceeds(need, room))
        return std::nullopt;
    return Problem(button, text, need, room);
}

// Each header section's text against the section: the size the style asks for that text.
QStringList HeaderProblems(const QHeaderView *header)
{
    QStringList problems;
    const QAbstractItemModel *model = header->model();
    if (!model || !header->isVisible())
        return problems;
    const Qt::Orientation orientation = header->orientation();
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
            continue;
        const QString text = model->headerData(section, orientation, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = section;
        option.orientation = orientation;
        option.text = text;
        const QVariant font = model->headerData(section, orientation, Qt::FontRole);
        option.fontMetrics = QFontMetrics(font.canConvert<QFont>() ? font.value<QFont>() : header->font());
        const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
        const QSize room = orientation == Qt::Horizontal ? QSize(header->sectionSize(section), header->height())
                                                         : QSize(header->width(), header->sectionSize(section));
        if (Exceeds(need, room))
            problems << Problem(header, text, need, room) + QStringLiteral(" (section %1)").arg(section);
    }
    return problems;
}

// Each visible cell's text against its cell: the size its delegate asks for, words wrapped where the
// view wraps them (a grid whose cells are drawn on one line says so by not wrapping).
QStringList CellProblems(const QAbstractItemView *view)
{
    QStringList problems;
    const QAbstractItemModel *model = view->model();
    if (!model || !view->isVisible())
        return problems;
    bool wrap = false;
    auto *list = qobject_cast<const QListView *>(view);
    if (auto *table = qobject_cast<const QTableView *>(view))
        wrap = table->wordWrap();
    else if (list)
        wrap = list->wordWrap();
    // A list is one column: an item wider than the list is cut or needs the list scrolled across.
    if (list && list->horizontalScrollBar()->isVisible())
        problems << ControlName(view) + QStringLiteral(" has items wider than the list");
    // A grid's cells beyond its edge, with no scroll bar to reach them, are cut off.
    if (auto *table = qobject_cast<const QTableView *>(view)) {
        const QSize cells(table->horizontalHeader()->length(), table->verticalHeader()->length());
        const QSize room = table->viewport()->size();
        if ((cells.width() > room.width() && !table->horizontalScrollBar()->isVisible())
            || (cells.height() > room.height() && !table->verticalScrollBar()->isVisible()))
            problems << Problem(view, QStringLiteral("(cells)"), cells, room);
    }
    const QRect shown = view->viewport()->rect();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
            const QModelIndex index = model->index(row, column, view->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = view->visualRect(index);
            if (text.isEmpty() || !cell.intersects(shown))
                continue;
            QAbstractItemDelegate *delegate = view->itemDelegateForIndex(index);
            QStyleOptionViewItem option;
            option.initFrom(view);
            option.font = view->font();
            option.fontMetrics = view->fontMetrics();
            option.rect = cell;
            option.decorationSize = view->iconSize();
            if (list && list->viewMode() == QListView::IconMode) {
                option.decorationPosition = QStyleOptionViewItem::Top;
                option.displayAlignment = Qt::AlignCenter;
            }
            if (wrap)
                option.features |= QStyleOptionViewItem::WrapText;
            const QSize need = delegate->sizeHint(option, index);
            QSize room = cell.size();
            // A list item reaches to the viewport's edge; one cut by that edge is not all shown.
            if (list) {
                room.setWidth(shown.width() - cell.left());
                room.setHeight(qMin(cell.height(), shown.bottom() + 1 - cell.top()));
            }
            if (Exceeds(need, room))
                problems << Problem(view, text, need, room) + QStringLiteral(" (cell %1, %2)").arg(row).arg(column);
        }
    return problems;
}

// Every text of `root` and its visible children that does not fit, each named with `shot`.
QStringList TextProblems(QWidget *root, const QString &shot)
{
    QStringList problems;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisible() || w->size().isEmpty())
            continue;
        QStringList found;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (auto problem = LabelProblem(label))
                found << *problem;
            if (auto problem = WrappedLinesProblem(label))
                found << *problem;
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (auto problem = ButtonProblem(button))
                found << *problem;
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            found << HeaderProblems(header);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            found << CellProblems(view);
        } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && !combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.currentText = combo->currentText();
            const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, combo);
            const QSize need = combo->fontMetrics().size(0, option.currentText);
            if (Exceeds(need, room.size()))
                found << Problem(combo, option.currentText, need, room.size());
        }
        // Children laid out in less room than they need are cut or drawn over each other. A stack shows
        // one page, walked on its own, and needs no more room than that page.
        if (w->layout() && w != root && !qobject_cast<QStackedWidget *>(w) && Exceeds(w->minimumSizeHint(), w->size()))
            found << Problem(w, QStringLiteral("(contents)"), w->minimumSizeHint(), w->size());
        for (const QString &problem : std::as_const(found))
            problems << shot + QStringLiteral(": ") + problem;
    }
    return problems;
}

void Settle(QWidget *widget)
{
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class tst_TextFits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Home.isValid());
        MainWindowFixture::SetUpEnvironment(Home);
        QVERIFY(MainWindowFixture::WriteSettings());
        Program.Create();
        Settle(Program.Window);
    }
    void cleanupTestCase()
    {
        Program.Window->FOptions->ShowApplicationExitConfirmation = false;
        Program.Destroy();
    }

    void everyWindowShown_data()
    {
        QTest::addColumn<QString>("entry");
        for (const QString &name : ScreenshotNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyWindowShown()
    {
        QFETCH(QString, entry);
        TScreenshotContext context;
        context.Main = Program.Window;
        int shown = 0;
        QStringList problems;
        context.Save = [&](QWidget *widget, const QString &shot) {
            Settle(widget);
            ++shown;
            problems << TextProblems(widget, shot);
        };
        RunScreenshot(entry, context);
        QVERIFY(shown > 0);
        // One line each: a failure message of Qt Test is cut after a few lines.
        for (const QString &problem : std::as_const(problems))
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 texts do not fit").arg(problems.size())));
    }

private:
    QTemporaryDir Home;
    MainWindowFixture Program;
};

QTEST_MAIN(tst_TextFits)
#include "tst_TextFits.moc"
