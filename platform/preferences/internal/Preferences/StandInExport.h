// How the Preferences framework exports what only the stand-in has (the
// storage, the row loader and the driver that the Settings host and the tests
// use). The library is built with hidden visibility; its classes are made at
// load and reached by messages, so a tweak sees nothing else of it.
#pragma once

#define PREFERENCES_STANDIN_EXPORT __attribute__((visibility("default")))
