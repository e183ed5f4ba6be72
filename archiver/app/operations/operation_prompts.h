#pragma once
// The questions an operation asks the user, whoever runs it.
#include <QIcon>
#include <string>

#include "rtl/datetime.h"

class QWidget;

namespace vornix {

class TZipCommon;

// "Modified:" and the date in the form of the current language.
std::string ModifiedText(rtl::TDateTime date);

// The overwrite question for an extracted file that exists: the existing
// file against the entry `reader` is at. Returns the dialog's result (5
// replace all, 3 skip all, 2 cancel, 7 skip, others replace); NewFileName
// becomes the name the user typed (taken below the output folder), when
// one that stays inside it was typed.
int AskExtractedFileExists(QWidget* parent, TZipCommon* reader, const std::string& FileName,
                           std::string& NewFileName, const QIcon& icon);

}  // namespace vornix
