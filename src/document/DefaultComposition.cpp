/*
 * Builds a starting composition from a window definition: the canvas control's background colour
 * and, for each text slot in order, a text layer taken from that slot's overlay label. labelLayer
 * reads each label setting with a default and clamps it into range. The overload without arguments
 * parses the built-in definition once into a function-local static, and falls back to an empty
 * Composition if parsing fails.
 */
#include "document/DefaultComposition.h"

#include "core/ControlNames.h"
#include "document/Document.h"

#include <algorithm>

namespace tilvane::document {

render::TextLayer labelLayer(const ControlDefinition &label)
{
    const QJsonObject &s = label.settings;
    render::TextLayer layer;
    layer.caption = s.contains(QLatin1String("caption")) ? s.value(QLatin1String("caption")).toString()
                                                         : QStringLiteral("透明标签");
    layer.colour = colourSetting(s, "colour", 0);
    layer.font = fontSetting(s);
    layer.effect = render::textEffectFromNumber(s.value(QLatin1String("effect")).toInt(0));
    // A missing hAlign gives 0 and a missing vAlign gives 1; out-of-range values are clamped, so
    // vAlign 7 becomes 2 and -3 becomes 0.
    layer.hAlign = std::clamp(s.value(QLatin1String("hAlign")).toInt(0), 0, 2);
    layer.vAlign = std::clamp(s.value(QLatin1String("vAlign")).toInt(1), 0, 2);
    // Only the value 1 means yes.
    layer.wordWrap = s.value(QLatin1String("wordWrap")).toInt(0) == 1;
    if (label.place) {
        const QRect &p = *label.place;
        // Position is clamped to ±kMaxTextCoordinate and size to 0..kMaxTextCoordinate, so a
        // negative width becomes 0. A label without a place keeps the layer's default rect.
        layer.rect = QRect(std::clamp(p.x(), -kMaxTextCoordinate, kMaxTextCoordinate),
                           std::clamp(p.y(), -kMaxTextCoordinate, kMaxTextCoordinate),
                           std::clamp(p.width(), 0, kMaxTextCoordinate), std::clamp(p.height(), 0, kMaxTextCoordinate));
    }
    return layer;
}

render::Composition defaultComposition(const WindowDefinition &definition)
{
    render::Composition composition;
    if (const ControlDefinition *canvas = findControl(definition, names::kCanvas))
        composition.background = colourSetting(canvas->settings, "background", composition.background);
    for (const names::TextSlot &slot : names::kTextSlots) {
        const ControlDefinition *overlay = findControl(definition, slot.overlay);
        // A missing overlay still fills its slot with an empty layer, so texts has one entry per
        // slot and text indices match slot order.
        composition.texts.push_back(overlay ? labelLayer(*overlay) : render::TextLayer{});
    }
    return composition;
}

const render::Composition &defaultComposition()
{
    // A static local is initialised once, even with concurrent first calls. Every caller then
    // shares this one value.
    static const render::Composition composition = [] {
        const auto definition = parseWindowDefinition(builtInWindowDefinition());
        return definition ? defaultComposition(*definition) : render::Composition{};
    }();
    return composition;
}

} // namespace tilvane::document
