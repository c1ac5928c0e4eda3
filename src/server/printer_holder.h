// The owner of the one register adapter, which shutdown releases only when no one uses it.
#pragma once

#include <memory>

#include "device/sequipment.h"

namespace tillora {

// Owns the one register adapter. Shutdown can be asked for from an event handled in the middle
// of an operation (a document's walk lets the message loop run); the adapter then goes when the
// outermost operation that uses it has returned, never under its feet.
class TPrinterHolder {
 public:
  class TUse {
   public:
    explicit TUse(TPrinterHolder& holder) : FHolder(holder) { ++FHolder.FUses; }
    ~TUse() {
      if (--FHolder.FUses == 0 && FHolder.FDestroyPending) FHolder.DestroyNow();
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;

   private:
    TPrinterHolder& FHolder;
  };

  void Reset(std::unique_ptr<TVariantPrint> printer) { FPrinter = std::move(printer); }
  TVariantPrint* Get() const { return FDestroyPending ? nullptr : FPrinter.get(); }
  // Marks the adapter in use for the life of the returned guard.
  TUse Use() { return TUse(*this); }
  // Destroys the adapter now, or when the operation that uses it returns.
  void Destroy() {
    if (FUses == 0) return DestroyNow();
    FDestroyPending = true;
  }

 private:
  void DestroyNow() {
    FDestroyPending = false;
    FPrinter.reset();
  }

  std::unique_ptr<TVariantPrint> FPrinter;
  int FUses = 0;
  bool FDestroyPending = false;
};

}  // namespace tillora
