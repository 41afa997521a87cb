#pragma once

#include "move/Move.h"
