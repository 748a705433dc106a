/*
 * Builds the gradient dialog's controls and keeps them in step with one BackgroundGradient value.
 * Every change the user makes passes through changedByUser, which refreshes the enabled state and
 * swatch, then emits gradientChanged only when gradient() differs from the last value said
 * (said_). setGradient fills the controls while settingUp_ silences their signals, then records
 * the result as said_, so a programmatic set never emits. Choosing a second colour goes through an
 * injected chooser and switches a gradient on when there was none.
 */
#include "controls/GradientDialog.h"

#include "core/Colour.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tilvane {
namespace {

// A colour swatch at the screen's own pixels.
QPixmap swatch(const QColor &colour, qreal ratio)
{
    // Logical size; the pixmap holds size times ratio device pixels, e.g. 56x28 at a ratio of 2,
    // and still lays out as 28x14.
    const QSize size(28, 14);
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 0, 140));
    // Inset by half a unit and shrunk by one, so the one-unit outline lies on the pixmap's edge
    // pixels rather than half outside it.
    painter.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    return pixmap;
}

} // namespace

GradientDialog::GradientDialog(QWidget *owner, const QColor &first, const render::BackgroundGradient &initial)
    : QDialog(owner)
{
    setWindowTitle(QStringLiteral("背景渐变"));
    setObjectName(QStringLiteral("gradientDialog"));

    none_ = new QRadioButton(render::gradientKindLabel(render::BackgroundGradient::Kind::None));
    none_->setObjectName(QStringLiteral("gradientNone"));
    linear_ = new QRadioButton(render::gradientKindLabel(render::BackgroundGradient::Kind::Linear));
    linear_->setObjectName(QStringLiteral("gradientLinear"));
    radial_ = new QRadioButton(render::gradientKindLabel(render::BackgroundGradient::Kind::Radial));
    radial_->setObjectName(QStringLiteral("gradientRadial"));
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(none_);
    kinds->addWidget(linear_);
    kinds->addWidget(radial_);
    kinds->addStretch();

    auto *firstSwatch = new QLabel;
    firstSwatch->setObjectName(QStringLiteral("firstColour"));
    firstSwatch->setPixmap(swatch(first, devicePixelRatioF()));
    auto *firstRow = new QHBoxLayout;
    firstRow->addWidget(firstSwatch);
    firstRow->addWidget(new QLabel(QStringLiteral("背景色")));
    firstRow->addStretch();

    second_ = new QPushButton(QStringLiteral("选择..."));
    second_->setObjectName(QStringLiteral("secondColour"));
    // Keeps the button from becoming the dialog's default when it has focus, so Enter still
    // presses OK.
    second_->setAutoDefault(false);

    angle_ = new QSpinBox;
    angle_->setObjectName(QStringLiteral("gradientAngle"));
    angle_->setRange(0, 359);
    // Stepping up from 359 gives 0 and down from 0 gives 359.
    angle_->setWrapping(true);
    angle_->setSuffix(QStringLiteral("°"));
    angle_->setToolTip(QStringLiteral("0° 从左到右，90° 从上到下，顺时针"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("渐变："), kinds);
    form->addRow(QStringLiteral("第一颜色："), firstRow);
    form->addRow(QStringLiteral("第二颜色："), second_);
    form->addRow(QStringLiteral("角度："), angle_);
    // The label the form made for the angle row, kept so showState can grey it with the spin box;
    // null if the form made none, which showState checks.
    angleLabel_ = qobject_cast<QLabel *>(form->labelForField(angle_));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // toggled fires for the button turned off as well as the one turned on; reacting only to on
    // gives one call per switch.
    for (QRadioButton *kind : {none_, linear_, radial_})
        connect(kind, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                changedByUser();
        });
    connect(angle_, &QSpinBox::valueChanged, this, [this] { changedByUser(); });
    connect(second_, &QPushButton::clicked, this, &GradientDialog::chooseSecond);

    setGradient(initial);
}

render::BackgroundGradient GradientDialog::gradient() const
{
    render::BackgroundGradient g;
    if (none_->isChecked())
        return g;
    // Only radial and linear remain once none is ruled out.
    g.kind = radial_->isChecked() ? render::BackgroundGradient::Kind::Radial : render::BackgroundGradient::Kind::Linear;
    g.second = secondColour_;
    g.angle = angle_->value();
    return g;
}

void GradientDialog::setGradient(const render::BackgroundGradient &gradient)
{
    // The setters below fire toggled and valueChanged; with this set, changedByUser ignores them.
    settingUp_ = true;
    const bool has = gradient.kind != render::BackgroundGradient::Kind::None;
    // Without a gradient the dialog offers one from the grey start to white, top to bottom.
    secondColour_ = has ? gradient.second & 0xFFFFFF : kDefaultSecond;
    // Normalised into 0..359: -30 gives (-30 + 360) % 360 = 330, and 400 gives 40.
    angle_->setValue(has ? (gradient.angle % 360 + 360) % 360 : kDefaultAngle);
    switch (gradient.kind) {
    case render::BackgroundGradient::Kind::None: none_->setChecked(true); break;
    case render::BackgroundGradient::Kind::Linear: linear_->setChecked(true); break;
    case render::BackgroundGradient::Kind::Radial: radial_->setChecked(true); break;
    }
    settingUp_ = false;
    showState();
    // The baseline the next user change is compared with.
    said_ = this->gradient();
}

void GradientDialog::chooseSecond()
{
    // Without a chooser the button does nothing.
    if (!chooser_)
        return;
    const std::optional<std::uint32_t> colour = chooser_(this, secondColour_);
    if (!colour)
        return;
    // Only the low 24 bits are kept, as in setGradient.
    secondColour_ = *colour & 0xFFFFFF;
    // Choosing a colour asks for a gradient: without one it would show nothing.
    if (none_->isChecked()) {
        linear_->setChecked(true); // says the change itself
        return;
    }
    // With a kind already chosen nothing else reports the new colour.
    changedByUser();
}

void GradientDialog::showState()
{
    const bool has = !none_->isChecked();
    second_->setIcon(QIcon(swatch(toQColor(secondColour_), devicePixelRatioF())));
    // Left enabled even with no gradient, since choosing a colour then turns a linear gradient on.
    second_->setEnabled(true);
    // The angle applies to linear gradients only; none and radial disable it.
    angle_->setEnabled(has && linear_->isChecked());
    if (angleLabel_)
        angleLabel_->setEnabled(angle_->isEnabled());
}

void GradientDialog::changedByUser()
{
    if (settingUp_)
        return;
    showState();
    const render::BackgroundGradient now = gradient();
    // A change that ends on the same value, such as picking the same colour again, emits nothing.
    if (now == said_)
        return;
    said_ = now;
    emit gradientChanged(now);
}

} // namespace tilvane
