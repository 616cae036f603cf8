package com.velmora.interop;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.util.Collections;
import java.util.HashSet;
import java.util.Set;

/**
 * The invocation handler of a Java proxy that stands for a native listener.
 * Every interface call goes to the native side through {@link #dispatch}; the
 * native side of a proxy is released (dispatch with a null method) once Java
 * no longer reaches the proxy.
 */
public final class NativeInvocationHandler implements InvocationHandler {
    private final long handle;
    private final String interfaceName;

    private NativeInvocationHandler(long handle, String interfaceName) {
        this.handle = handle;
        this.interfaceName = interfaceName;
    }

    /** The native side: a call of the listener, or the release of its handle when method is null. */
    private static native Object dispatch(long handle, String method, Object[] args);

    /** A proxy of the interface (found through the loader) whose calls reach the native handle. */
    public static Object create(ClassLoader loader, String interfaceName, long handle) throws ClassNotFoundException {
        Class<?> type = Class.forName(interfaceName, false, loader);
        NativeInvocationHandler handler = new NativeInvocationHandler(handle, interfaceName);
        Object proxy = Proxy.newProxyInstance(loader, new Class<?>[] {type}, handler);
        Releaser.watch(proxy, handle);
        return proxy;
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) {
        String name = method.getName();
        int count = args == null ? 0 : args.length;
        if (name.equals("toString") && count == 0) return "proxy:" + interfaceName;
        if (name.equals("hashCode") && count == 0) return System.identityHashCode(proxy);
        if (name.equals("equals") && count == 1) return proxy == args[0];
        Object result = dispatch(handle, name, args == null ? new Object[0] : args);
        return Coerce(result, method.getReturnType());
    }

    // The native side answers int for every integral type and double for both floating ones.
    private static Object Coerce(Object value, Class<?> type) {
        if (type == void.class) return null;
        if (value instanceof Number) {
            Number n = (Number) value;
            if (type == long.class || type == Long.class) return n.longValue();
            if (type == int.class || type == Integer.class) return n.intValue();
            if (type == short.class || type == Short.class) return n.shortValue();
            if (type == byte.class || type == Byte.class) return n.byteValue();
            if (type == float.class || type == Float.class) return n.floatValue();
            if (type == double.class || type == Double.class) return n.doubleValue();
        }
        return value;
    }

    /** Releases the native side of proxies the collector found unreachable, on its own daemon thread. */
    private static final class Releaser extends PhantomReference<Object> {
        private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<>();
        private static final Set<Releaser> PENDING = Collections.synchronizedSet(new HashSet<>());
        private static Thread thread;

        private final long handle;

        private Releaser(Object proxy, long handle) {
            super(proxy, QUEUE);
            this.handle = handle;
        }

        static synchronized void watch(Object proxy, long handle) {
            PENDING.add(new Releaser(proxy, handle));
            if (thread == null) {
                thread = new Thread(Releaser::run, "velmora-proxy-release");
                thread.setDaemon(true);
                thread.start();
            }
        }

        private static void run() {
            for (;;) {
                try {
                    Releaser r = (Releaser) QUEUE.remove();
                    PENDING.remove(r);
                    dispatch(r.handle, null, null);
                } catch (InterruptedException e) {
                    return;
                } catch (Throwable t) {
                    // a failed release must not end the thread
                }
            }
        }
    }
}
