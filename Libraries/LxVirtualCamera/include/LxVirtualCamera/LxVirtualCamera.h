#pragma once

// The virtual camera's device and stream (declared by their headers here).
