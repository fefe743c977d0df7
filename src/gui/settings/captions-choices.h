#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What the captions page takes from the captions subsystem, in one place: the choices of the
// voice's language as (label, code) and the folder of saved transcripts (empty when it cannot
// be made).
QList<QPair<QString, QString>> CaptionLanguageChoices();
QString CaptionTranscriptsFolder();
