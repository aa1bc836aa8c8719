// The process-wide pointer to the main log, published by the entry routine for the whole run.
#pragma once

class CLogImplW;

CLogImplW* MainLog();
void SetMainLog(CLogImplW* log);
