package com.playkit.player;

// The plug-in as the tests see it: its four methods record each call ("changeIcon(2)") and answer
// what the test set with setAnswers; setFailure makes them throw instead.
public class IconChange {
  private static final StringBuilder calls = new StringBuilder();
  private static boolean installAnswer = false;
  private static boolean existAnswer = false;
  private static boolean activeAnswer = false;
  private static String failure = null;

  public static void changeIcon(int index) { record("changeIcon(" + index + ")"); }
  public static boolean InstallApk(String apkPath) { record("InstallApk(" + apkPath + ")"); return installAnswer; }
  public static boolean CheckAppExist(String packageName) { record("CheckAppExist(" + packageName + ")"); return existAnswer; }
  public static boolean DoActiveApp(String packageName) { record("DoActiveApp(" + packageName + ")"); return activeAnswer; }

  // For the tests: the calls so far, one per line; and a fresh start.
  public static String calls() { return calls.toString(); }
  public static void reset() {
    calls.setLength(0);
    installAnswer = existAnswer = activeAnswer = false;
    failure = null;
  }
  // "TFF": InstallApk answers true, CheckAppExist and DoActiveApp false.
  public static void setAnswers(String answers) {
    installAnswer = answers.charAt(0) == 'T';
    existAnswer = answers.charAt(1) == 'T';
    activeAnswer = answers.charAt(2) == 'T';
  }
  public static void setFailure(String message) { failure = message; }

  private static void record(String call) {
    calls.append(call).append('\n');
    if (failure != null) throw new UnsupportedOperationException(failure);
  }
}
