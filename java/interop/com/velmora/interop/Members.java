package com.velmora.interop;

import java.lang.reflect.Constructor;
import java.lang.reflect.Executable;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;

/**
 * Finds the member a native call means when its signature names no class for
 * some object parameter or for an object result: the one the parameters fit,
 * the most specific of them, as the Java compiler would pick it.
 */
public final class Members {
    /** Any reference type (a parameter or result whose class the caller did not name). */
    public static final String ANY_OBJECT = "L*;";

    private Members() {}

    /**
     * params: the descriptor of each parameter; ANY_OBJECT where argClasses
     * holds the argument's class (null for a null value). result: the result's
     * descriptor, ANY_OBJECT for any reference type, null for any type.
     * name "<init>" looks for a constructor.
     */
    public static Executable find(Class<?> cls, String name, boolean isStatic, String[] params,
                                  Class<?>[] argClasses, String result) {
        List<Executable> fitting = new ArrayList<>();
        boolean constructor = name.equals("<init>");
        Executable[] all = constructor ? cls.getConstructors() : cls.getMethods();
        for (Executable e : all) {
            if (!constructor) {
                Method m = (Method) e;
                if (!m.getName().equals(name) || m.isBridge()) continue;
                if (Modifier.isStatic(m.getModifiers()) != isStatic) continue;
                if (!resultFits(m.getReturnType(), result)) continue;
            }
            if (parametersFit(e.getParameterTypes(), params, argClasses)) fitting.add(e);
        }
        if (fitting.isEmpty()) return null;
        Executable best = fitting.get(0);
        for (Executable e : fitting)
            if (moreSpecific(e, best)) best = e;
        return best;
    }

    public static Field findField(Class<?> cls, String name, boolean isStatic) {
        try {
            Field f = cls.getField(name);
            return Modifier.isStatic(f.getModifiers()) == isStatic ? f : null;
        } catch (NoSuchFieldException e) {
            return null;
        }
    }

    public static String descriptor(Executable e) {
        StringBuilder b = new StringBuilder("(");
        for (Class<?> p : e.getParameterTypes()) b.append(descriptor(p));
        b.append(')');
        b.append(e instanceof Method ? descriptor(((Method) e).getReturnType()) : "V");
        return b.toString();
    }

    public static String descriptor(Field f) {
        return descriptor(f.getType());
    }

    public static String descriptor(Class<?> c) {
        if (c.isArray()) return "[" + descriptor(c.getComponentType());
        if (c == void.class) return "V";
        if (c == boolean.class) return "Z";
        if (c == int.class) return "I";
        if (c == long.class) return "J";
        if (c == float.class) return "F";
        if (c == double.class) return "D";
        if (c == byte.class) return "B";
        if (c == char.class) return "C";
        if (c == short.class) return "S";
        return "L" + c.getName().replace('.', '/') + ";";
    }

    private static boolean resultFits(Class<?> type, String result) {
        if (result == null) return true;
        if (result.equals(ANY_OBJECT)) return !type.isPrimitive();
        return descriptor(type).equals(result);
    }

    private static boolean parametersFit(Class<?>[] types, String[] params, Class<?>[] argClasses) {
        if (types.length != params.length) return false;
        for (int i = 0; i < types.length; ++i) {
            if (params[i].equals(ANY_OBJECT)) {
                if (types[i].isPrimitive()) return false;
                if (argClasses[i] != null && !types[i].isAssignableFrom(argClasses[i])) return false;
            } else if (!descriptor(types[i]).equals(params[i])) {
                return false;
            }
        }
        return true;
    }

    private static boolean moreSpecific(Executable a, Executable b) {
        Class<?>[] pa = a.getParameterTypes(), pb = b.getParameterTypes();
        for (int i = 0; i < pa.length; ++i)
            if (!pb[i].isAssignableFrom(pa[i])) return false;
        return true;
    }
}
