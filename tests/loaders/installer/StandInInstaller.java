// A stand-in for a loader installer run as "java -jar <jar> --installClient <cache root>".
// It reads what to do from <cache root>/stand-in.properties, so one jar serves every test:
//   mode            ok (default), exit1, kill (ends itself with SIGKILL), sleep (never ends),
//                   grandchild (leaves a child holding its output pipes, then succeeds)
//   profileSource   file under the root whose bytes become the profile
//   profileTarget   where the profile goes, relative to the root
//   ownLibrary      a library file the installer writes itself, relative to the root
//   ownLibraryText  its content
//   outLines        lines "out 1".."out N" on standard output, each ending in CR LF
//   errLines        lines "err 1".."err N" on standard error, the last without a line feed
//   delayMs         pause before finishing
// Every run appends its process id to stand-in-runs.txt and writes it to stand-in-pid.txt;
// a started child's id goes to stand-in-child-pid.txt.
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Properties;

public final class StandInInstaller {
    public static void main(String[] args) throws Exception {
        if (args.length != 2 || !args[0].equals("--installClient")) {
            System.err.println("usage: --installClient <root>");
            System.exit(2);
        }
        Path root = Paths.get(args[1]);
        Properties p = new Properties();
        try (InputStream in = Files.newInputStream(root.resolve("stand-in.properties"))) {
            p.load(in);
        }
        long pid = ProcessHandle.current().pid();
        Files.writeString(root.resolve("stand-in-runs.txt"), pid + "\n", StandardCharsets.UTF_8,
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        Files.writeString(root.resolve("stand-in-pid.txt"), Long.toString(pid), StandardCharsets.UTF_8);

        // Real installers refuse a launcher folder without this file.
        if (!Files.isRegularFile(root.resolve("launcher_profiles.json"))) {
            System.err.print("no launcher_profiles.json in " + root);
            System.exit(3);
        }

        int outLines = Integer.parseInt(p.getProperty("outLines", "0"));
        int errLines = Integer.parseInt(p.getProperty("errLines", "0"));
        StringBuilder out = new StringBuilder();
        for (int i = 1; i <= outLines; i++) out.append("out ").append(i).append("\r\n");
        StringBuilder err = new StringBuilder();
        for (int i = 1; i <= errLines; i++) err.append(i > 1 ? "\n" : "").append("err ").append(i);
        System.out.print(out);
        System.out.flush();
        System.err.print(err);
        System.err.flush();

        String mode = p.getProperty("mode", "ok");
        switch (mode) {
            case "exit1":
                System.exit(1);
                break;
            case "kill":
                new ProcessBuilder("sh", "-c", "kill -KILL " + pid).inheritIO().start().waitFor();
                Thread.sleep(600_000);
                break;
            case "sleep":
                startChild(root);
                Thread.sleep(600_000);
                break;
            case "grandchild":
                startChild(root);
                break;
            default:
                break;
        }

        long delay = Long.parseLong(p.getProperty("delayMs", "0"));
        if (delay > 0) Thread.sleep(delay);
        String source = p.getProperty("profileSource");
        if (source != null) {
            Path target = root.resolve(p.getProperty("profileTarget"));
            Files.createDirectories(target.getParent());
            Files.copy(root.resolve(source), target);
        }
        String own = p.getProperty("ownLibrary");
        if (own != null) {
            Path target = root.resolve(own);
            Files.createDirectories(target.getParent());
            Files.writeString(target, p.getProperty("ownLibraryText", ""), StandardCharsets.UTF_8);
        }
        System.exit(0);
    }

    // A long-lived child that shares this process's output pipes (and its process group).
    private static void startChild(Path root) throws IOException {
        Process child = new ProcessBuilder("sleep", "600").inheritIO().start();
        Files.writeString(root.resolve("stand-in-child-pid.txt"), Long.toString(child.pid()),
                StandardCharsets.UTF_8);
    }
}
