// The stand-in loader of the launch tests: the main class a loader layer puts in front of
// the game. It reports the properties its profile set, then runs the stand-in game.
public final class TestLoader {
    public static void main(String[] args) throws Exception {
        System.out.println("LOADER " + System.getProperty("tw.loader", "-") + " " + System.getProperty("tw.libdir", "-"));
        System.out.flush();
        Class.forName("TestGame").getMethod("main", String[].class).invoke(null, (Object) args);
    }
}
