#pragma once
// The font chooser's arithmetic: what its dialog starts from, what a
// confirmed choice leaves in the chooser, and how a font button applies it.
// Its values are shared by both font buttons.

#include <QString>
#include <cstdint>

namespace tilvane {

struct FontRecord;

// What the font dialog starts from and what it gives back.
struct FontDialogRequest {
    QString faceName;       // empty: no preselected face
    int heightPixels = 0;   // LOGFONT height; 0: no size given
    int points = 0;         // the size the chooser keeps; shown as it is, never
                            // recomputed from the rounded height. 0: none
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint32_t colour = 0; // 0x00BBGGRR
};

struct FontDialogChoice {
    QString faceName;
    int heightPixels = 0;   // LOGFONT height, negative: character height
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint32_t colour = 0;
};

// The font chooser's own values, kept between openings.
struct FontChooserValues {
    std::uint32_t colour = 0;
    bool bold = false;
    bool italic = false;
    bool strikeOut = false;
    bool underline = false;
    QString faceName;
    int size = 0; // points; 0: no size given
    bool operator==(const FontChooserValues &) const = default;
};

// Where the dialog starts: no face unless one is kept, no size unless the
// kept size is non-zero, the kept flags and colour.
FontDialogRequest fontDialogRequest(const FontChooserValues &values, int dpiY);

// Where the dialog starts for a text: its own font (face, size, bold and
// the effects) and its colour.
FontDialogRequest fontDialogRequestFor(const FontRecord &record, std::uint32_t colour, int dpiY);

// The dialog's answer had it been confirmed as it opened.
FontDialogChoice unchangedChoice(const FontDialogRequest &request);

// What a confirmed choice leaves in the chooser: bold from weight 700 up,
// whole points from the height, and only a face name a font record can hold.
FontChooserValues chooserValuesFromChoice(const FontDialogChoice &choice, int dpiY);

// The six member edits a font button makes, in its order: size, face name,
// bold, italic, strike-out, underline. The colour is never copied.
void applyChooserValues(FontRecord &record, const FontChooserValues &values, int dpiY);

} // namespace tilvane
