// The "Record to file" dialog: Qt's own save dialog (a desktop's native one
// takes no widgets of ours) with the recording's choices under the file
// type: "Compress (shuffle + deflate)" and "Split every" with the parts'
// limit. Like the save dialog it asks before it names an existing file,
// except for a split recording: that writes parts only, never the name
// chosen, and the parts' names are checked as the recording starts.
#pragma once

#include "blocks/RecordingChoices.h"

#include <QFileDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

class RecordFileDialog : public QFileDialog {
    Q_OBJECT
public:
    // Opens at `path` (its folder, its name selected) with `choices` shown.
    RecordFileDialog(QWidget* parent, const QString& path, const RecordingChoices& choices);

    RecordingChoices Choices() const;

    // Keeps the dialog open, saying why, while the split limit does not parse.
    void accept() override;

private:
    void SplitToggled(bool split);

    QCheckBox* compressBox_;
    QCheckBox* splitBox_;
    QLineEdit* splitEdit_;
    QLabel* problem_;
};
