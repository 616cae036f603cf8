package android.content;

/** Stand-in: what plug-ins take where they ask for a context (the activity is one). */
public abstract class Context {
    public abstract Object getSystemService(String name);
}
