#pragma once

#include <QIcon>

/// The station's icon, from the resources compiled into the core library.
QIcon programIcon();
