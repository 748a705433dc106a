#pragma once
// The background gradient dialog: none, linear or radial, the second colour
// (the first is the canvas's background colour, which the background picker
// sets) and a linear gradient's angle. It says every change as it happens,
// so the canvas can show it live; what it ends with is its owner's to apply.

#include "render/Gradient.h"

#include <QColor>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tilvane {

class GradientDialog : public QDialog {
    Q_OBJECT
public:
    // A second colour before any was chosen: from the grey start to white.
    static constexpr std::uint32_t kDefaultSecond = 0x00FFFFFF;
    // A linear gradient's angle before any was chosen: top to bottom.
    static constexpr int kDefaultAngle = 90;

    using ColourChooser = std::function<std::optional<std::uint32_t>(QWidget *owner, std::uint32_t initial)>;

    GradientDialog(QWidget *owner, const QColor &first, const render::BackgroundGradient &initial);

    // What the dialog shows now; none forgets the colour and angle, as the
    // document keeps it.
    render::BackgroundGradient gradient() const;
    void setGradient(const render::BackgroundGradient &gradient);
    // How the second colour is chosen (the colour dialog).
    void setColourChooser(ColourChooser chooser) { chooser_ = std::move(chooser); }

signals:
    void gradientChanged(const tilvane::render::BackgroundGradient &gradient);

private:
    void chooseSecond();
    void showState();
    void changedByUser();

    QRadioButton *none_ = nullptr;
    QRadioButton *linear_ = nullptr;
    QRadioButton *radial_ = nullptr;
    QPushButton *second_ = nullptr;
    QSpinBox *angle_ = nullptr;
    QLabel *angleLabel_ = nullptr;
    std::uint32_t secondColour_ = kDefaultSecond;
    ColourChooser chooser_;
    bool settingUp_ = false;
    render::BackgroundGradient said_;
};

} // namespace tilvane
