// The controllers of the four labs that this version of Vorn for Windows does not have: thermal envelope, app
// dependency X-ray, storage growth and experiments. On this build each only holds the labs back end, offers
// no operation and never notifies, so their pages show their notice and send nothing.
#pragma once

#include <QObject>

#include "labs/labs_backend.h"

namespace vorn {

class PlaceholderLabController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    explicit PlaceholderLabController(LabsBackend* backend, QObject* parent = nullptr) : QObject(parent), backend_(backend) {}
    bool available() const { return false; }
    LabsBackend* backend() const { return backend_; }
signals:
    void changed();

private:
    LabsBackend* backend_;
};

using ThermalLabController = PlaceholderLabController;
using DependencyXRayController = PlaceholderLabController;
using StorageGrowthController = PlaceholderLabController;
using ExperimentsController = PlaceholderLabController;

}  // namespace vorn
