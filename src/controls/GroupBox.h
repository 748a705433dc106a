#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace tilvane {

// A frame line with an optional caption set into its top edge.
class GroupBox : public QWidget {
    Q_OBJECT
public:
    explicit GroupBox(QWidget *parent = nullptr);
    QString caption() const { return caption_; }
    void setCaption(const QString &text);
    Qt::Alignment captionAlignment() const { return alignment_; }
    void setCaptionAlignment(Qt::Alignment alignment);
    std::uint32_t captionColour() const { return captionColour_; }
    void setCaptionColour(std::uint32_t colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    std::uint32_t captionColour_ = 0;
};

} // namespace tilvane
