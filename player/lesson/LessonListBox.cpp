#include "LessonListBox.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <utility>

namespace lesson {

namespace {
// Every line is as high as the list says, whatever the font would ask for.
class FixedLineHeight : public QStyledItemDelegate {
public:
    explicit FixedLineHeight(LessonListBox* list) : QStyledItemDelegate(list), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_list->lineHeight());
        return size;
    }

private:
    LessonListBox* m_list;
};
} // namespace

LessonListBox::LessonListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new FixedLineHeight(this));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true); // moves without a button reach mouseMoveEvent
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void LessonListBox::selectLine(int row) {
    QSignalBlocker quiet(this);
    setCurrentRow(row);
    if (QListWidgetItem* line = item(row)) scrollToItem(line);
    viewport()->update();
}

void LessonListBox::setLineHeight(int pixels) {
    if (pixels == m_lineHeight) return;
    m_lineHeight = pixels;
    // The view caches the size of its uniform lines: it asks again.
    doItemsLayout();
    if (QListWidgetItem* line = currentItem()) scrollToItem(line);
}

int LessonListBox::lineAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

void LessonListBox::mousePressEvent(QMouseEvent* event) {
    // A Windows list box selects with the left button only.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // A press on a line selects it, and the selection follows the pointer
    // while the button is held; the owner hears of the click once, when the
    // button is released, even when the line was the current one already.
    m_pressedOnLine = lineAt(event->position().toPoint()) >= 0;
    QListWidget::mousePressEvent(event);
}

void LessonListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
    if (std::exchange(m_pressedOnLine, false)) emit userPicked();
}

void LessonListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // The second press of a double click is a click of its own.
    m_pressedOnLine = lineAt(event->position().toPoint()) >= 0;
    QListWidget::mouseDoubleClickEvent(event);
}

void LessonListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    emit pointerMoved(event);
}

void LessonListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before) emit userPicked();
}

} // namespace lesson
