// Resource ids that the resource script and the code share (read by windres too).
#pragma once

#define IDI_PROGRAM 1
