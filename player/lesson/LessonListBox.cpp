#include "LessonListBox.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace lesson {

namespace {
// Every line is 14 pixels high, whatever the font would ask for.
class FixedLineHeight : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(14);
        return size;
    }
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
    const int before = currentRow();
    QListWidget::mousePressEvent(event);
    // A click on a line selects it and tells, even when it was the current
    // line already.
    if (lineAt(event->position().toPoint()) >= 0 || currentRow() != before) emit userPicked();
}

void LessonListBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const int before = currentRow();
    QListWidget::mouseReleaseEvent(event);
    if (currentRow() != before) emit userPicked();
}

void LessonListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void LessonListBox::mouseMoveEvent(QMouseEvent* event) {
    const int before = currentRow();
    QListWidget::mouseMoveEvent(event);
    if (currentRow() != before) emit userPicked(); // dragging the selection
    emit pointerMoved(event);
}

void LessonListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before) emit userPicked();
}

} // namespace lesson
