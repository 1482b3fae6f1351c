// Puts a project-object design service into the process-wide slot for one test; the previous one comes back.
#pragma once

#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"

namespace Kestrix::Testing {

class TScopedDesignService {
 public:
  explicit TScopedDesignService(const Ref<IProjectObjectDesignService>& service)
      : FPrevious(ZCProjectObjectDesignServices()) {
    SetZCProjectObjectDesignServices(service);
  }
  ~TScopedDesignService() { SetZCProjectObjectDesignServices(FPrevious); }
  TScopedDesignService(const TScopedDesignService&) = delete;
  TScopedDesignService& operator=(const TScopedDesignService&) = delete;

 private:
  Ref<IProjectObjectDesignService> FPrevious;
};

}  // namespace Kestrix::Testing
