/*
 * Turns the font chooser's kept values and a text's font record into the font dialog's starting
 * request, and a confirmed answer back into chooser values and record members. unchangedChoice
 * gives the answer a request would produce if confirmed as it opened. Sizes cross between points
 * and LOGFONT heights through the screen's dpiY: 9 points at 96 dpi is height -12, and back.
 */
#include "core/FontChoice.h"

#include "core/FontMembers.h"
#include "core/FontRecord.h"

namespace tilvane {

FontDialogRequest fontDialogRequest(const FontChooserValues &values, int dpiY)
{
    FontDialogRequest request;
    request.faceName = values.faceName;
    // A negative kept size reaches heightForPoints, which gives 0, and points below also stays 0,
    // so the dialog opens with no size.
    request.heightPixels = values.size != 0 ? heightForPoints(values.size, dpiY) : 0;
    request.points = values.size > 0 ? values.size : 0;
    request.bold = values.bold;
    request.italic = values.italic;
    request.underline = values.underline;
    request.strikeOut = values.strikeOut;
    request.colour = values.colour;
    return request;
}

FontDialogRequest fontDialogRequestFor(const FontRecord &record, std::uint32_t colour, int dpiY)
{
    FontDialogRequest request;
    request.faceName = record.face();
    request.heightPixels = record.height;
    // Example: height -12 at 96 dpi is (864*2 + 96) / 192 = 9 points.
    request.points = record.height != 0 ? pointsForHeight(record.height, dpiY) : 0;
    // Only weight 700 and heavier count as bold; the 0 that setBoldMember writes and the usual 400
    // both read as not bold.
    request.bold = record.weight >= 700;
    request.italic = record.italic != 0;
    request.underline = record.underline != 0;
    request.strikeOut = record.strikeOut != 0;
    // The top byte is dropped so the dialog only ever sees 0x00BBGGRR.
    request.colour = colour & 0x00FFFFFFu;
    return request;
}

FontDialogChoice unchangedChoice(const FontDialogRequest &request)
{
    FontDialogChoice choice;
    choice.faceName = request.faceName;
    choice.heightPixels = request.heightPixels;
    choice.weight = request.bold ? 700 : 400;
    choice.italic = request.italic;
    choice.underline = request.underline;
    choice.strikeOut = request.strikeOut;
    choice.colour = request.colour;
    return choice;
}

FontChooserValues chooserValuesFromChoice(const FontDialogChoice &choice, int dpiY)
{
    FontChooserValues values;
    values.colour = choice.colour & 0x00FFFFFFu;
    values.bold = choice.weight >= 700;
    values.italic = choice.italic;
    values.strikeOut = choice.strikeOut;
    values.underline = choice.underline;
    // A name no record could hold would only ever become 宋体 on the overlay;
    // keeping none says so honestly the next time the dialog opens.
    values.faceName = storableFaceBytes(choice.faceName) ? choice.faceName : QString();
    // Points are recomputed from the answer's height, so a height of 0 keeps size 0, "no size
    // given".
    values.size = pointsForHeight(choice.heightPixels, dpiY);
    return values;
}

void applyChooserValues(FontRecord &record, const FontChooserValues &values, int dpiY)
{
    // Size 0 leaves height 0, and a face the record cannot hold becomes 宋体.
    setSizeMember(record, values.size, dpiY);
    setFaceNameMember(record, values.faceName);
    setBoldMember(record, values.bold);
    setItalicMember(record, values.italic);
    setStrikeOutMember(record, values.strikeOut);
    setUnderlineMember(record, values.underline);
}

} // namespace tilvane
