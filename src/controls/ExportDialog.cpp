/*
 * Builds the modal export dialog and turns its controls into ExportSettings. Each format list
 * entry carries an integer: a still ImageFormat as is, an animated format as 100 plus its value,
 * and the messenger preset as 200, so range tests tell the three kinds apart. followFormat runs on
 * each format change and keeps the remembered still format, the preset's fixed size and shape, the
 * lossless box and the OK button in step. showSupport enables or disables every entry at 100 or
 * above as the module look answers.
 */
#include "controls/ExportDialog.h"

#include "controls/AnimationSupport.h"
#include "encode/AnimatedEncoder.h"
#include "encode/Encoders.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace tilvane {
namespace {

// The format list's entries: a still format, an animated one, or the
// messenger preset (an MP4 with limits).
constexpr int kAnimatedEntry = 100;
// The preset also lies at or above kAnimatedEntry, so every range test treats it as animated;
// settings checks for it first.
constexpr int kPresetEntry = 200;

struct AnimatedEntry {
    AnimatedExport animation;
    const char *label;
};
// The order here is the list order; each item's data is kAnimatedEntry plus the enum's value.
constexpr AnimatedEntry kAnimatedEntries[] = {
    {AnimatedExport::Gif, "GIF 动画（聊天软件常用）"},
    {AnimatedExport::Webp, "WebP 动画（网页常用）"},
    {AnimatedExport::Apng, "APNG 动画（.png，边缘半透明）"},
    {AnimatedExport::Mp4, "MP4 视频（H.264）"},
};

class ExportDialog : public QDialog {
public:
    ExportDialog(QWidget *owner, const ExportSettings &initial, bool animated)
        : QDialog(owner), stillFormat_(initial.format)
    {
        setWindowTitle(QStringLiteral("导出头像"));
        setObjectName(QStringLiteral("exportDialog"));

        size_ = new QComboBox;
        size_->setObjectName(QStringLiteral("sizeBox"));
        size_->setEditable(true);
        for (int side : {kCanvasSide, 256, 512, 1024})
            size_->addItem(QString::number(side));
        // The validator's lower bound is 1, not kMinSize, so chosenSize checks the minimum and
        // updateOk keeps OK disabled below it.
        size_->setValidator(new QIntValidator(1, ExportSettings::kMaxSize, size_));
        size_->setCurrentText(QString::number(initial.size));
        size_->setToolTip(QStringLiteral("边长 %1 到 %2 像素").arg(ExportSettings::kMinSize).arg(ExportSettings::kMaxSize));

        square_ = new QRadioButton(QStringLiteral("方形"));
        square_->setObjectName(QStringLiteral("squareShape"));
        round_ = new QRadioButton(QStringLiteral("圆形"));
        round_->setObjectName(QStringLiteral("roundShape"));
        (initial.round ? round_ : square_)->setChecked(true);
        auto *shapes = new QHBoxLayout;
        shapes->addWidget(square_);
        shapes->addWidget(round_);
        shapes->addStretch();

        format_ = new QComboBox;
        format_->setObjectName(QStringLiteral("formatBox"));
        for (const OutputFormat &entry : outputFormats()) {
            // With an animation the still formats keep the frame on screen.
            const QString label = QString::fromUtf8(entry.description) + (animated ? QStringLiteral("，当前帧") : QString());
            format_->addItem(label, int(entry.format));
            if (entry.format == initial.format)
                format_->setCurrentIndex(format_->count() - 1);
        }
        lossless_ = new QCheckBox(QStringLiteral("无损"));
        lossless_->setObjectName(QStringLiteral("losslessBox"));
        lossless_->setToolTip(QStringLiteral("WebP 动画不压缩画质：文件更大"));
        lossless_->setChecked(initial.lossless);
        if (animated) {
            format_->insertSeparator(format_->count());
            for (const AnimatedEntry &entry : kAnimatedEntries) {
                format_->addItem(QString::fromUtf8(entry.label), kAnimatedEntry + int(entry.animation));
                // With an animation, a matching animated entry replaces the still selection made
                // above, and the preset in turn replaces both.
                if (entry.animation == initial.animation && !initial.messengerPreset)
                    format_->setCurrentIndex(format_->count() - 1);
            }
            format_->addItem(QString::fromUtf8(kMessengerVideoPresetName), kPresetEntry);
            if (initial.messengerPreset)
                format_->setCurrentIndex(format_->count() - 1);
        }

        auto *formats = new QHBoxLayout;
        formats->addWidget(format_, 1);
        formats->addWidget(lossless_);
        lossless_->setVisible(animated);

        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("大小（像素）："), size_);
        form->addRow(QStringLiteral("形状："), shapes);
        form->addRow(QStringLiteral("格式："), formats);

        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导出..."));
        buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // A size outside 16..2048 cannot be confirmed.
        connect(size_, &QComboBox::currentTextChanged, this, [this] { updateOk(); });
        connect(format_, &QComboBox::currentIndexChanged, this, [this] { followFormat(); });

        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons_);
        if (animated) {
            // The current answer is shown at once, and may still be unknown with every animated
            // entry disabled. The callback updates them when the look finishes, and is dropped if
            // the dialog is already gone.
            showSupport(animationSupport());
            whenAnimationSupportKnown(this, [this](const AnimationSupport &support) { showSupport(support); });
        }
        // Run once by hand, because the current index was set above before the signal was
        // connected.
        followFormat();
    }

    std::optional<int> chosenSize() const
    {
        bool ok = false;
        const int side = size_->currentText().trimmed().toInt(&ok);
        // Anything that is not a whole number in range gives no size; for example "2049" and "8"
        // both fail.
        if (!ok || side < ExportSettings::kMinSize || side > ExportSettings::kMaxSize)
            return std::nullopt;
        return side;
    }

    ExportSettings settings() const
    {
        ExportSettings settings;
        // 512 is only a fallback; OK cannot be pressed while the size is invalid.
        settings.size = chosenSize().value_or(512);
        settings.round = round_->isChecked();
        settings.lossless = lossless_->isChecked();
        const int entry = format_->currentData().toInt();
        // The preset takes its size and shape from its own options and always writes MP4, whatever
        // the controls show.
        if (entry == kPresetEntry) {
            const AnimatedOptions preset = messengerVideoOptions();
            settings.messengerPreset = true;
            settings.animation = AnimatedExport::Mp4;
            settings.size = preset.side;
            settings.round = preset.round;
        } else if (entry >= kAnimatedEntry) {
            settings.animation = AnimatedExport(entry - kAnimatedEntry);
        } else {
            settings.format = ImageFormat(entry);
        }
        // The still format stays what it was when an animated one is chosen,
        // so the next dialog offers it again for a still picture.
        if (entry >= kAnimatedEntry)
            settings.format = stillFormat_;
        return settings;
    }

private:
    bool entryAvailable(int index) const
    {
        // An entry counts as unavailable when showSupport disabled it, when the model is not a
        // QStandardItemModel, or for index -1.
        const auto *model = qobject_cast<const QStandardItemModel *>(format_->model());
        const QStandardItem *item = model ? model->item(index) : nullptr;
        return item && item->isEnabled();
    }

    // The animated entries follow what the look for the module found.
    void showSupport(const AnimationSupport &support)
    {
        auto *model = qobject_cast<QStandardItemModel *>(format_->model());
        if (!model)
            return;
        // While the look is running the entries carry a "still looking" tip; once it is known,
        // they carry the reason the look gave.
        const QString tip = !support.known ? QStringLiteral("正在查找动画编码库……") : support.whyNot;
        for (int i = 0; i < format_->count(); ++i) {
            // Only animated entries and the preset are touched; still formats stay enabled.
            if (format_->itemData(i).toInt() < kAnimatedEntry)
                continue;
            QStandardItem *item = model->item(i);
            item->setEnabled(support.available);
            item->setToolTip(support.available ? QString() : tip);
        }
        // A choice that cannot be written falls back to the still format.
        if (support.known && !support.available && format_->currentData().toInt() >= kAnimatedEntry)
            format_->setCurrentIndex(format_->findData(int(stillFormat_)));
        followFormat();
    }

    void followFormat()
    {
        const int entry = format_->currentData().toInt();
        // Remembering each still choice lets settings and showSupport return to it after an
        // animated entry.
        if (entry < kAnimatedEntry)
            stillFormat_ = ImageFormat(entry);
        const bool preset = entry == kPresetEntry;
        // The preset fixes the size and shape; they come back when another format is chosen.
        if (preset && !presetShown_) {
            sizeBeforePreset_ = size_->currentText();
            roundBeforePreset_ = round_->isChecked();
            size_->setCurrentText(QString::number(messengerVideoOptions().side));
            square_->setChecked(true);
        } else if (!preset && presetShown_) {
            size_->setCurrentText(sizeBeforePreset_);
            (roundBeforePreset_ ? round_ : square_)->setChecked(true);
        }
        presetShown_ = preset;
        size_->setEnabled(!preset);
        square_->setEnabled(!preset);
        round_->setEnabled(!preset);
        // Lossless applies only to animated WebP; the box stays visible but greyed for the other
        // formats.
        lossless_->setEnabled(entry == kAnimatedEntry + int(AnimatedExport::Webp));
        const int current = format_->currentIndex();
        // Shows the disabled current entry's reason on the list itself, and clears it for an
        // available entry.
        format_->setToolTip(entryAvailable(current) ? QString() : format_->itemData(current, Qt::ToolTipRole).toString());
        updateOk();
    }

    void updateOk()
    {
        buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosenSize().has_value()
                                                           && entryAvailable(format_->currentIndex()));
    }

    QComboBox *size_ = nullptr;
    QRadioButton *square_ = nullptr;
    QRadioButton *round_ = nullptr;
    QComboBox *format_ = nullptr;
    QCheckBox *lossless_ = nullptr;
    QDialogButtonBox *buttons_ = nullptr;
    ImageFormat stillFormat_ = ImageFormat::Png;
    bool presetShown_ = false;
    QString sizeBeforePreset_;
    bool roundBeforePreset_ = false;
};

} // namespace

std::optional<ExportSettings> showExportDialog(QWidget *owner, const ExportSettings &initial, bool animated)
{
    // The dialog lives on the stack for the modal run, and its settings are read only after OK.
    ExportDialog dialog(owner, initial, animated);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.settings();
}

} // namespace tilvane
