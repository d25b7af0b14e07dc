#pragma once

#include "base/Strings.h"

class TWireMessage;

// The header block of message as the lines to write (without CR LF): every
// entry of its header store in order, each as HeaderFieldLines makes it
// (mended, and encoded and folded where it holds bytes >= 0x80), then the
// empty line that ends the block. "To" and "Cc" entries that are the joined
// Too and CCList are written from those lists entry by entry, so a display
// name may hold a ",". An entry without "=" is one mended line as it stands.
TStrings HeaderBlockLines(const TWireMessage& message);
