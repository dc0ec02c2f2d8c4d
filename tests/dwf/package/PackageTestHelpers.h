#pragma once
// The package test helpers live in PackageTestSupport.h; this name still reaches them.
#include "PackageTestSupport.h"
