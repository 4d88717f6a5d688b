// The stand-in game of the launch tests. It reports what it was started with, then follows
// the control file "game-control.txt" in its working folder, one command per line:
//   out TEXT | err TEXT   print a line on standard output or standard error
//   crlf TEXT             print TEXT ending in carriage return and line feed
//   hex HEX               write raw bytes (invalid UTF-8, a line without a line end)
//   sleep MS | exit N     pause, or end with that status
//   wait-file NAME        wait until NAME exists in the working folder
//   grandchild            start "sleep 300" sharing this game's output, print its pid
//   lines N               print "line 1" to "line N" as fast as it can
//   flood-until NAME      print 100-byte lines as fast as it can until NAME exists
//   noline N              write N bytes of "x" without a line feed
import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;
import java.util.List;

public final class TestGame {
    public static void main(String[] args) throws Exception {
        PrintStream out = System.out;
        for (String arg : args) out.println("ARG " + arg);
        out.println("CWD " + new File(".").getCanonicalPath());
        String libraryPath = System.getProperty("java.library.path");
        out.println("LIBPATH " + libraryPath);
        out.println("CP " + System.getProperty("java.class.path"));
        try {
            Object greeting = Class.forName("TestLib").getMethod("greeting").invoke(null);
            out.println("LIB " + greeting);
        } catch (Throwable missing) {
            out.println("LIB missing");
        }
        String[] natives = new File(libraryPath).list();
        if (natives != null) {
            Arrays.sort(natives);
            for (String name : natives)
                if (name.endsWith(".so")) out.println("NATIVE " + name);
        }
        out.flush();

        File control = new File("game-control.txt");
        List<String> commands = control.exists() ? Files.readAllLines(control.toPath(), StandardCharsets.UTF_8) : List.of();
        for (String command : commands) {
            int space = command.indexOf(' ');
            String verb = space < 0 ? command : command.substring(0, space);
            String rest = space < 0 ? "" : command.substring(space + 1);
            switch (verb) {
                case "out": out.println(rest); break;
                case "err": System.err.println(rest); System.err.flush(); break;
                case "crlf": out.write((rest + "\r\n").getBytes(StandardCharsets.UTF_8)); break;
                case "hex": out.write(hex(rest)); break;
                case "sleep": Thread.sleep(Long.parseLong(rest)); break;
                case "exit": out.flush(); System.exit(Integer.parseInt(rest)); break;
                case "wait-file":
                    while (!new File(rest).exists()) Thread.sleep(10);
                    break;
                case "grandchild": {
                    Process child = new ProcessBuilder("sleep", "300")
                            .redirectOutput(ProcessBuilder.Redirect.INHERIT)
                            .redirectError(ProcessBuilder.Redirect.INHERIT)
                            .start();
                    out.println("GRANDCHILD " + child.pid());
                    break;
                }
                case "lines": {
                    out.flush();
                    PrintStream fast = fastOut();
                    long n = Long.parseLong(rest);
                    for (long i = 1; i <= n; i++) fast.print("line " + i + "\n");
                    fast.flush();
                    break;
                }
                case "flood-until": {
                    out.flush();
                    PrintStream fast = fastOut();
                    String line = "y".repeat(99) + "\n";
                    File stop = new File(rest);
                    while (!stop.exists())
                        for (int i = 0; i < 1000; i++) fast.print(line);
                    fast.flush();
                    break;
                }
                case "noline": {
                    out.flush();
                    PrintStream fast = fastOut();
                    byte[] chunk = "x".repeat(65536).getBytes(StandardCharsets.UTF_8);
                    for (long left = Long.parseLong(rest); left > 0; left -= chunk.length)
                        fast.write(chunk, 0, (int) Math.min(left, chunk.length));
                    fast.flush();
                    break;
                }
                default: out.println("unknown command " + verb);
            }
            out.flush();
        }
        out.flush();
        System.exit(0);
    }

    // Standard output without a flush per line, as a game that logs heavily writes it.
    private static PrintStream fastOut() {
        return new PrintStream(new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 16), false,
                StandardCharsets.UTF_8);
    }

    private static byte[] hex(String text) {
        byte[] bytes = new byte[text.length() / 2];
        for (int i = 0; i < bytes.length; i++)
            bytes[i] = (byte) Integer.parseInt(text.substring(2 * i, 2 * i + 2), 16);
        return bytes;
    }
}
