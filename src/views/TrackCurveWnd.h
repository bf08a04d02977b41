#pragma once
#include "gui/ChildWnd.h"
