package orvane.test;

// The Java side of the bridge tests: answers that show what arrived, and one method that throws.
public class JavaProbe {
  private static int pings = 0;

  public static void ping() { pings++; }
  public static int pings() { return pings; }

  public static boolean isEmpty(String s) { return s.isEmpty(); }
  public static int twice(int n) { return 2 * n; }
  public static String echo(String s) { return s; }
  public static String nothing() { return null; }
  public static String join(String a, int n, String b) { return a + n + b; }

  // Overloads: the signature the bridge derives picks the one that matches the arguments.
  public static String describe(int n) { return "int " + n; }
  public static String describe(String s) { return "string " + s; }

  // The code points Java received, as "U+48 U+1F600", to check the text independently of the way back.
  public static String codePoints(String s) {
    StringBuilder out = new StringBuilder();
    s.codePoints().forEach(c -> out.append(out.length() == 0 ? "" : " ").append("U+").append(Integer.toHexString(c).toUpperCase()));
    return out.toString();
  }
  public static int length(String s) { return s.length(); }

  // A string with a lone high surrogate, which is not text in UTF-8.
  public static String loneSurrogate() { return "a\uD83Db"; }

  public static boolean fail(String message) { throw new IllegalStateException(message); }
}
