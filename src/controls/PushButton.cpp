#include "controls/PushButton.h"

#include "core/Colour.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <qdrawutil.h>

namespace tilvane {
PushButton::PushButton(QWidget *parent) : QPushButton(parent)
{
    // No default button in this window: Enter never clicks one.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void PushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    QRect textRect = rect().adjusted(3, 1, -3, -1);
    if (isDown() || isChecked())
        textRect.translate(1, 1);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, caption);
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // A push button ignores arrow keys; Qt's own buttons would move the focus.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->ignore();
        return;
    default:
        QPushButton::keyPressEvent(event);
    }
}

} // namespace tilvane
