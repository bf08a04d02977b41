#include "views/TrackCurveWnd.h"
