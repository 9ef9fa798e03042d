/*
 * Qt's own save dialog with an extra row for compressing and splitting a recording. The
 * constructor fills the widgets from the choices passed in, and Choices() reads them back, both
 * for the caller after the dialog closes and for accept(), which keeps the dialog open while the
 * split text does not parse. SplitToggled() ties the text box, the error label and the overwrite
 * question to the split box.
 */
#include "blocks/RecordFileDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

RecordFileDialog::RecordFileDialog(QWidget* parent, const QString& path, const RecordingChoices& choices)
    : QFileDialog(parent, QStringLiteral("Record to file"))
{
    // Before anything else: the widgets below go into Qt's own layout.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(QStringLiteral("HDF5 recordings (*.h5);;All files (*)"));
    const QFileInfo target(path);
    setDirectory(target.absolutePath());
    selectFile(target.fileName());

    auto* options = new QWidget(this);
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    compressBox_ = new QCheckBox(QStringLiteral("Compress (shuffle + deflate)"), options);
    compressBox_->setObjectName(QStringLiteral("compressBox"));
    compressBox_->setToolTip(QStringLiteral("About 0.8 of the size; every HDF5 reader opens the file as before"));
    compressBox_->setChecked(choices.compress);
    column->addWidget(compressBox_);
    // Made without a parent; addLayout() below hands it to the column, which then owns it.
    auto* splitRow = new QHBoxLayout;
    splitBox_ = new QCheckBox(QStringLiteral("Split every"), options);
    splitBox_->setObjectName(QStringLiteral("splitBox"));
    splitBox_->setToolTip(QStringLiteral("Parts NAME_0001.h5, NAME_0002.h5, ... each a recording of its own"));
    splitEdit_ = new QLineEdit(choices.splitEvery, options);
    splitEdit_->setObjectName(QStringLiteral("splitEdit"));
    splitEdit_->setPlaceholderText(QStringLiteral("10min, 1h, 700MB, 1GiB"));
    splitEdit_->setToolTip(QStringLiteral("A duration (1s or more) or a size (1MiB or more)"));
    splitRow->addWidget(splitBox_);
    splitRow->addWidget(splitEdit_);
    splitRow->addStretch();
    column->addLayout(splitRow);
    problem_ = new QLabel(options);
    problem_->setObjectName(QStringLiteral("splitProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #c00000"));
    problem_->hide();
    column->addWidget(problem_);

    // Qt's dialog lays itself out in a grid: the choices go in a row of
    // their own under the file type, aligned with the file name's box.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Rows count from 0, so rowCount() is the first free one: in a grid of 4 rows and 3
        // columns the choices go in row 4, across columns 1 and 2.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Recording:"), this), row, 0, Qt::AlignTop);
        grid->addWidget(options, row, 1, 1, grid->columnCount() - 1);
    } else {
        layout()->addWidget(options);
    }

    connect(splitBox_, &QCheckBox::toggled, this, &RecordFileDialog::SplitToggled);
    // textEdited fires for the user's typing only, so the message goes at the first correction.
    connect(splitEdit_, &QLineEdit::textEdited, problem_, &QLabel::hide);
    splitBox_->setChecked(choices.split);
    // setChecked() emits toggled only on a change; for a box that starts and stays unticked, this
    // call is what disables the text box.
    SplitToggled(choices.split);
}

RecordingChoices RecordFileDialog::Choices() const
{
    RecordingChoices choices;
    choices.compress = compressBox_->isChecked();
    choices.split = splitBox_->isChecked();
    // Read even when the box is unticked, so the text last entered is remembered with the other
    // choices.
    choices.splitEvery = splitEdit_->text().trimmed();
    return choices;
}

void RecordFileDialog::accept()
{
    std::string problem;
    // The same parse StartRecording() makes, done here while the text can still be corrected.
    if (!Choices().Split(problem)) {
        problem_->setText(QStringLiteral("Split every: %1, not '%2'")
                              .arg(QString::fromStdString(problem), splitEdit_->text().trimmed()));
        problem_->show();
        splitEdit_->setFocus();
        // With the text selected, typing replaces the refused value.
        splitEdit_->selectAll();
        return;
    }
    QFileDialog::accept();
}

void RecordFileDialog::SplitToggled(bool split)
{
    splitEdit_->setEnabled(split);
    if (!split)
        problem_->hide();
    // A split recording never writes the name chosen: no question about
    // replacing it. Its parts' names are refused when taken.
    setOption(QFileDialog::DontConfirmOverwrite, split);
}
