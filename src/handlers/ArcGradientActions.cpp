/*
 * Builds the canvas menu entries for bending a text slot along the circle and for the background
 * gradient dialog. The arc choices write straight to the document; the gradient dialog sends each
 * change only to the canvas as a preview and writes to the document once, when accepted. Menu and
 * dialog lambdas hold the window through QPointer, so a choice made after the window is gone does
 * nothing.
 */
#include "handlers/ArcGradientActions.h"

#include "app/MainWindow.h"
#include "controls/GradientDialog.h"
#include "controls/PictureBox.h"
#include "core/Colour.h"
#include "core/ControlNames.h"
#include "platform/Platform.h"
#include "render/TextArc.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace tilvane {

// The submenu is disabled when the slot has no text; the action group makes the arc choices
// exclusive, and each action stores its own arc value.
void addArcMenu(MainWindow &window, QMenu &effects, int slot)
{
    document::Document &document = window.document();
    const bool has = document.hasText(slot);
    QMenu *arcs = effects.addMenu(QStringLiteral("沿圆排列"));
    arcs->setObjectName(QStringLiteral("arc"));
    arcs->setEnabled(has);
    auto *group = new QActionGroup(arcs);
    QPointer<MainWindow> owner(&window);
    for (const render::TextArcName &name : render::kTextArcNames) {
        const render::TextArc arc = name.arc;
        QAction *choice = arcs->addAction(QString::fromUtf8(name.label), arcs, [owner, slot, arc] {
            if (owner)
                owner->document().setArc(slot, arc);
        });
        choice->setObjectName(QStringLiteral("arc-") + QLatin1String(name.option));
        choice->setCheckable(true);
        // Ticked only when the slot has text whose arc equals this choice, so an empty slot shows
        // none ticked.
        choice->setChecked(has && document.text(slot).arc == arc);
        group->addAction(choice);
    }
}

void addGradientMenuEntry(MainWindow &window, QMenu &menu)
{
    QPointer<MainWindow> owner(&window);
    QAction *gradient = menu.addAction(QStringLiteral("背景渐变..."), &menu, [owner] {
        if (owner)
            chooseBackgroundGradient(*owner);
    });
    gradient->setObjectName(QStringLiteral("backgroundGradient"));
}

GradientDialog *chooseBackgroundGradient(MainWindow &window)
{
    // An empty name matches any GradientDialog child, so a second request raises the open dialog
    // instead of making another.
    if (auto *open = window.findChild<GradientDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *canvas = window.control<PictureBox>(names::kCanvas);
    const render::Composition &now = window.document().composition();
    // The starting colour is resolved against the canvas's palette, or the window's when there is
    // no canvas.
    auto *dialog = new GradientDialog(&window, backgroundToQColor(now.background, canvas ? canvas->palette() : window.palette()), now.gradient);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Platform &platform = window.platform();
    dialog->setColourChooser([&platform](QWidget *owner, std::uint32_t initial) { return platform.chooseColour(owner, initial); });
    QPointer<PictureBox> shown(canvas);
    // The preview is the canvas's alone: the document, and so undo, a save
    // or a recovery, never sees a choice that was not confirmed.
    QObject::connect(dialog, &GradientDialog::gradientChanged, dialog, [shown](const render::BackgroundGradient &gradient) {
        if (shown)
            shown->setGradientPreview(gradient);
    });
    QPointer<MainWindow> owner(&window);
    // The preview is cleared on both OK and Cancel before the accepted gradient is written, so the
    // canvas never keeps a preview.
    QObject::connect(dialog, &QDialog::finished, dialog, [owner, shown, dialog](int result) {
        if (shown)
            shown->setGradientPreview(std::nullopt);
        if (owner && result == QDialog::Accepted)
            owner->document().setGradient(dialog->gradient());
    });
    // Window-modal and not waited for: the canvas behind keeps painting the preview.
    dialog->open();
    return dialog;
}

} // namespace tilvane
