#pragma once

// The pictures in the program's resources (tarnwick.rc).
#define IDI_TARNWICK 1
#define IDI_LOAD_PAGE 2
#define IDI_OPEN_DOOR 3
#define IDI_OPEN_FOLDER 4
