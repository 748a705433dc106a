#pragma once
// A transparent text label: only the glyphs of its caption are drawn, so what
// lies below (the canvas, its picture, a lower overlay) shows through. Every
// transparent label of the window is one (the captions beside the controls
// too); it is named for its main use, the text overlays on the canvas that
// make the avatar. An overlay shows one text of the document: it reads its
// settings there, and what is written to it goes to the document as an edit.

#include "document/Document.h"
#include "render/ArcText.h"
#include "render/Composition.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

namespace tilvane {

class TextOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCoordinate = document::kMaxTextCoordinate;

    explicit TextOverlay(QWidget *parent = nullptr);

    // All settings at once, for a label that shows no document.
    void setLayer(const render::TextLayer &layer);
    // From now on shows text index of document, placed where it says.
    void showText(document::Document *document, int index);
    document::Document *document() const { return document_; }
    int textIndex() const { return document_ ? index_ : -1; }

    // The text's place: where its label lies, also when it is set along the
    // circle and the widget covers the whole canvas.
    int left() const { return layer().rect.x(); }
    int top() const { return layer().rect.y(); }
    void setLeft(int value);
    void setTop(int value);
    void setPlace(int left, int top, int width, int height);

    QString caption() const { return layer().caption; }
    void setCaption(const QString &text);

    std::uint32_t textColour() const { return layer().colour; }
    void setTextColour(std::uint32_t colour);

    // The stored 60-byte record, or nullopt for the default GUI font; a
    // record of another length is the default GUI font.
    std::optional<QByteArray> fontRecord() const;
    void setFontRecord(const std::optional<QByteArray> &record);

    // 0 none, 1 white copy, 2 raised, 3 shadow; written values limited to 0..3.
    int effect() const { return render::numberOf(layer().effect); }
    void setEffect(int value);
    // A line of its own colour around the glyphs, beside the effect.
    bool outline() const { return layer().outline; }
    void setOutline(bool on);
    std::uint32_t outlineColour() const { return layer().outlineColour; }
    void setOutlineColour(std::uint32_t colour);
    int horizontalAlignment() const { return layer().hAlign; }
    void setHorizontalAlignment(int value);
    int verticalAlignment() const { return layer().vAlign; }
    void setVerticalAlignment(int value);
    int wordWrap() const { return layer().wordWrap ? 1 : 0; }
    void setWordWrap(int value);

    // Everything the caption is drawn from: the document's text, or the
    // label's own settings, placed where the label lies.
    const render::TextLayer &layer() const;
    // The flags and font the caption is laid out with, shared with tests.
    int layoutFlags() const;
    QFont effectiveFont() const;

    // Set along the circle, the text leaves its label: the widget then covers
    // its parent (the canvas) and draws in the canvas's coordinates, so only
    // the square bounds it, as in the renderer.
    bool onArc() const { return layer().arc != render::TextArc::Off; }
    // What the arc shown covers, in canvas pixels (empty when straight).
    QRect arcBounds() const { return arcBounds_; }
    // The arc's ink at 102 (transparent where there is none), for the
    // canvas's hit-test; kept until the text changes.
    const QImage &arcInk() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Changes the label's settings: its own, or the document's text by edit.
    template <class Change> void change(Change change);
    void follow(const document::Change &change);
    void placeAsLayer();
    // Repaints what the look changed: the label, or the arc before and after.
    void repaintLook();

    render::TextLayer own_;
    QPointer<document::Document> document_;
    int index_ = -1;
    // The arc shown, laid out once for its bounds, its drawing and its ink.
    const render::PreparedArc &preparedArc() const;
    mutable std::unique_ptr<render::PreparedArc> arc_;
    QRect arcBounds_;
    mutable QImage arcInk_;
    mutable bool arcInkMade_ = false;
};

} // namespace tilvane
