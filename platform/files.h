#pragma once
// Everything the engine uses of the file system, in one include.
#include "platform/dir_lister.h"       // folder listings and walks
#include "platform/file_attributes.h"  // DOS attributes
#include "platform/os_error.h"         // last OS error
#include "platform/replace_file.h"     // atomic replace
#include "platform/temp_files.h"       // temp files and folders
#include "platform/trash.h"            // recycle
