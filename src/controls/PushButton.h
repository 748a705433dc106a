#pragma once

#include <QPushButton>

namespace tilvane {

// A push button whose caption breaks into lines when it does not fit.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace tilvane
