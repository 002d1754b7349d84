// The plug-in's version, as the player's list of plug-ins, the About box and the
// error boxes' caption show it. A macro so that both narrow and wide literals
// (the record's description, the boxes' texts) are joined with it at compile time.
#pragma once

#define QUELLON_VERSION "v1.14.5"
