#pragma once
// The formats the archiver knows: the built-in folders listed in
// registered_formats.cpp, and any format added at run time. Every question
// "which format handles this type, and can it ..." is answered here.
#include <memory>
#include <vector>

#include "archiver/formats/format_descriptor.h"

namespace vornix {

// Every registered format, built-in ones first. The pointers stay valid for
// the life of the process.
std::vector<const TFormatDescriptor*> RegisteredFormats();

// Adds a format that is not built in. The registry gives it a new archive
// type (AddArcType, with the descriptor's TypeName, MethodNames and
// Recognise); every walker of the descriptor and every capability set it
// fills (with any member: the type is not known before) then stands for that
// type. Returns the type (atNA when none is left).
TArcType RegisterAddedFormat(TFormatDescriptor descriptor);

// The format claiming `type`; null for none.
const TFormatDescriptor* FormatOfType(TArcType type);
// The format whose reader the window extracts `type` with; null for none.
const TFormatDescriptor* ExtractFormatOf(TArcType type);
// The format whose writer makes or changes `type`; null for none.
const TFormatDescriptor* WriterFormatOf(TArcType type);

bool FormatCanExtract(TArcType type);
bool FormatCanTest(TArcType type);
bool FormatCanSearch(TArcType type);
bool FormatCanCreate(TArcType type);
bool FormatCanChange(TArcType type);
bool FormatAsksPasswords(TArcType type);

}  // namespace vornix
