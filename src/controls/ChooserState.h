#pragma once
// What one of the standard choosers (open file, save file, font) keeps
// between openings. It has no window of its own: the platform shows the
// chooser, and the window definition lists this object as a control.

#include "core/FontChoice.h"

#include <QObject>
#include <QString>

namespace tilvane {

class ChooserState : public QObject {
    Q_OBJECT
public:
    enum class Kind { OpenFile, SaveFile, Font };

    ChooserState(Kind kind, QObject *parent = nullptr) : QObject(parent), kind_(kind) {}
    Kind kind() const { return kind_; }

    // Open/save choosers: the file name last confirmed (empty at first).
    QString fileName() const { return fileName_; }
    void setFileName(const QString &name) { fileName_ = name; }

    // The font chooser's own values, kept between openings.
    FontChooserValues fontValues() const { return fontValues_; }
    void setFontValues(const FontChooserValues &values) { fontValues_ = values; }

private:
    Kind kind_;
    QString fileName_;
    FontChooserValues fontValues_;
};

} // namespace tilvane
