#include "controls/ExportDialog.h"

#include "encode/Encoders.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tilvane {
namespace {

class ExportDialog : public QDialog {
public:
    ExportDialog(QWidget *owner, const ExportSettings &initial) : QDialog(owner)
    {
        setWindowTitle(QStringLiteral("导出头像"));
        setObjectName(QStringLiteral("exportDialog"));

        size_ = new QComboBox;
        size_->setObjectName(QStringLiteral("sizeBox"));
        size_->setEditable(true);
        for (int side : {kCanvasSide, 256, 512, 1024})
            size_->addItem(QString::number(side));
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
            format_->addItem(QString::fromUtf8(entry.description), int(entry.format));
            if (entry.format == initial.format)
                format_->setCurrentIndex(format_->count() - 1);
        }

        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("大小（像素）："), size_);
        form->addRow(QStringLiteral("形状："), shapes);
        form->addRow(QStringLiteral("格式："), format_);

        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导出..."));
        buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // A size outside 16..2048 cannot be confirmed.
        connect(size_, &QComboBox::currentTextChanged, this, [this] { updateOk(); });

        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons_);
        updateOk();
    }

    std::optional<int> chosenSize() const
    {
        bool ok = false;
        const int side = size_->currentText().trimmed().toInt(&ok);
        if (!ok || side < ExportSettings::kMinSize || side > ExportSettings::kMaxSize)
            return std::nullopt;
        return side;
    }

    ExportSettings settings() const
    {
        ExportSettings settings;
        settings.size = chosenSize().value_or(512);
        settings.round = round_->isChecked();
        settings.format = ImageFormat(format_->currentData().toInt());
        return settings;
    }

private:
    void updateOk() { buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosenSize().has_value()); }

    QComboBox *size_ = nullptr;
    QRadioButton *square_ = nullptr;
    QRadioButton *round_ = nullptr;
    QComboBox *format_ = nullptr;
    QDialogButtonBox *buttons_ = nullptr;
};

} // namespace

std::optional<ExportSettings> showExportDialog(QWidget *owner, const ExportSettings &initial)
{
    ExportDialog dialog(owner, initial);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.settings();
}

} // namespace tilvane
