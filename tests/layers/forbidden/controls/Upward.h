#pragma once
// A control reaching into the store: the layer check must refuse this file.
#include "common/AppState.h"
#include "records/PatientStore.h"
