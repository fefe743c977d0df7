#pragma once

// The share pickers' pictures, ":/share/<name>" (and the check marks of the session widgets).
// Idempotent; every share widget calls it before showing one.
void InitShareResources();
