#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace tilvane {

// A multi-line edit box: sunken edge, white, no scroll bars, lines wrapped at
// the box's width; Enter inserts a line break.
class EditBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditBox(QWidget *parent = nullptr);
    // The whole text with line breaks as CR LF.
    QString text() const;
    void setText(const QString &text);

signals:
    // Once per change of the content; never for caret moves or selection.
    void contentChanged();

private:
    QString lastText_;
};

} // namespace tilvane
