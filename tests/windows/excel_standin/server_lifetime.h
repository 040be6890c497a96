#pragma once

namespace excel_standin {

// What keeps a server alive: live objects and the clients' IClassFactory::LockServer locks. The
// in-process server may be unloaded when nothing does; the local server ends then.
void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
bool ServerInUse();

// Called (on the thread that dropped it) when the last object or lock goes away.
void WhenServerUnused(void (*callback)());

}  // namespace excel_standin
