// A plain library of the stand-in game: proves that the class path reaches the game.
public final class TestLib {
    private TestLib() {}

    public static String greeting() {
        return "hello from the library";
    }
}
