#pragma once
// The files tool's Office readers as the document text takes them (through
// the slot of runtime/upward_slots.hpp): Word, PowerPoint, and the first 500
// rows of a spreadsheet.
#include "runtime/upward_slots.hpp"

namespace ostrel::tools {

runtime::OfficeTextReaders office_text_readers();

}  // namespace ostrel::tools
