// NSDate and NSData are runtime classes reached by messages:
//   [NSDate date], [NSDate dateWithTimeIntervalSinceReferenceDate:], -timeIntervalSinceReferenceDate,
//   -timeIntervalSince1970, -compare:, -isEqualToDate:;
//   [NSData dataWithBytes:length:], -bytes, -length, -isEqualToData:.
// What a caller needs besides messages: the type of time intervals.
#pragma once

#include "Foundation/NSObjCRuntime.h"

// Seconds; a date is an interval since 2001-01-01 00:00:00 UTC, the reference date.
typedef double NSTimeInterval;

// Seconds from 1970-01-01 to the reference date.
#define NSTimeIntervalSince1970 978307200.0
