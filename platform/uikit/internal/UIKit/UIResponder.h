// UIResponder: the root of everything that takes part in event handling.
#pragma once

#include "objc/message.h"

struct UIResponder : NSObject {};
